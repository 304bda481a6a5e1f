# Third-party libraries, all from Debian packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)

pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
add_library(kx::sqlcipher ALIAS PkgConfig::SQLCIPHER)

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
add_library(kx::cryptopp ALIAS PkgConfig::CRYPTOPP)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(kx_asio INTERFACE)
target_include_directories(kx_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(kx_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kx_asio INTERFACE Threads::Threads)
add_library(kx::asio ALIAS kx_asio)

if(KX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KX_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(KX_BUILD_BENCH OFF)
  endif()
endif()

# Qt is used only by the window front ends.
find_package(Qt6 QUIET COMPONENTS Widgets PrintSupport)
