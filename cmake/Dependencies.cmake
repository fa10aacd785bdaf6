# Every dependency comes from Debian 12's packages (scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(glm REQUIRED)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
# Pictures from outside: PNG through libspng (JPEG through TurboJPEG below).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-cpp)
find_package(ZLIB REQUIRED)
# Whole ZIP entries inflate through libdeflate; zlib stays for streams.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(pugixml REQUIRED)
find_package(TBB REQUIRED)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
# Exports: OpenH264 through its own API, OpenEXR for float stills.
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
# The phone viewer: TurboJPEG, and Boost.Beast on Asio (header-only,
# compiled once in src/remote: see the definitions on tarnis_core).
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
# The viewer's QR code (the WiFi window draws it).
pkg_check_modules(QRCODEGEN REQUIRED IMPORTED_TARGET qrcodegencpp)
find_package(Boost 1.74 REQUIRED)
find_package(SDL2 REQUIRED)
# Dear ImGui 1.86 with its SDL2 and OpenGL3 back ends inside libimgui.a.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
find_package(GTest REQUIRED)
