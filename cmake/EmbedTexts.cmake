# Writes a C++ file holding the text of each given file, run at build time:
#   cmake "-DFILES=<a;b;...>" -DOUTPUT=<file.cpp> -DHEADER=<header to include>
#         -DNAMESPACE=<namespace> -DFUNCTION=<name> -P EmbedTexts.cmake
# The header declares, in the namespace,
#   struct EmbeddedText { std::string_view name; std::string_view text; };
#   std::span<const EmbeddedText> FUNCTION();
# and the generated file defines the function: the files in the order given,
# each under its file name. The texts become raw string literals, byte for
# byte; the file is rewritten only when its content changes, so an unchanged
# text costs no compile.
foreach(required FILES OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "EmbedTexts.cmake needs -D${required}=...")
  endif()
endforeach()
set(delimiter "tarnis_text")
set(body "// Generated at build time by cmake/EmbedTexts.cmake; do not edit.\n")
string(APPEND body "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n\n")
set(table "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${name} holds the raw-string delimiter )${delimiter}\"")
  endif()
  string(APPEND body "constexpr char kText${index}[] = R\"${delimiter}(${text})${delimiter}\";\n\n")
  string(APPEND table "    {\"${name}\", {kText${index}, sizeof(kText${index}) - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "constexpr EmbeddedText kTexts[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND body "std::span<const EmbeddedText> ${FUNCTION}() { return kTexts; }\n\n")
string(APPEND body "}  // namespace ${NAMESPACE}\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL body)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${body}")
