# OpenGL stays inside src/render: the renderer and its GPU layer own the
# context's state, and the interface reaches GL only through
# render/gui_bridge.hpp. Fails on any GL header, gl* call or GL_ constant
# in a source file of src/ outside src/render.
#
#   cmake -DSOURCE_DIR=<repo>/src -P gl_only_in_render.cmake

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR is not a folder: ${SOURCE_DIR}")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cc" "${SOURCE_DIR}/*.inl"
     "${SOURCE_DIR}/*.mm")
list(FILTER files EXCLUDE REGEX "^render/")

# A name counts only where no letter, digit or underscore comes before it
# (SDL_GL_SwapWindow and ImGui_ImplOpenGL3_* are not GL's own).
set(patterns
    "#[ \t]*include[ \t]*[<\"](GL/|GLES[0-9]*/|OpenGL/|epoxy/|glad/|SDL_opengl)[^>\"]*[>\"]"
    "[^A-Za-z0-9_]gl[A-Z][A-Za-z0-9_]*[ \t\r\n]*\\("
    "[^A-Za-z0-9_]GL_[A-Z][A-Z0-9_]*")

set(found "")
foreach(file IN LISTS files)
  file(READ "${SOURCE_DIR}/${file}" text)
  string(PREPEND text "\n")
  foreach(pattern IN LISTS patterns)
    string(REGEX MATCHALL "${pattern}" hits "${text}")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^[^#A-Za-z0-9_]+" "" hit "${hit}")
      string(APPEND found "  src/${file}: ${hit}\n")
    endforeach()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "OpenGL outside src/render (use render/gui_bridge.hpp or the renderer):\n${found}")
endif()
list(LENGTH files count)
message(STATUS "no OpenGL in the ${count} source files of src/ outside src/render")
