# Warnings and the flavour-specific compile and link flags, applied to every target of the tree.

add_compile_options(-Wall -Wextra)

if(WIN32)
  # Sources are UTF-8, and so is the programs' narrow text (literals included) whatever the machine's
  # ANSI code page; wide literals are UTF-16. Text reaches Windows through the W functions only.
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=UTF-8)
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 LZMA_API_STATIC)
  # No runtime DLLs: a dynamically linked program does not start on a bare system (nor under Wine).
  add_link_options(-static -static-libgcc -static-libstdc++)
  # Small programs: every function and object in a section of its own, so that the link keeps only
  # what is reached (the cross-built libraries are compiled the same way), and no symbol tables
  # except in the build types that ask for debugging information.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections $<$<NOT:$<CONFIG:Debug,RelWithDebInfo>>:-s>)
endif()

if(WIN32)
  # The same sources give the same bytes: no link time in the headers (PE header, export directory),
  # and no build folder in what the compiler keeps of a path (__FILE__, debug information). The build
  # folder holds the include roots of the setup layers, so it is mapped too, after the source folder
  # that may contain it (the last matching map wins).
  add_link_options(-Wl,--no-insert-timestamp)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
endif()

if(VANTOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# vantor_add_x64_file(OUTPUT FILE SOURCES src... [SHARED] [GUI] [INCLUDES dir...] [DEPENDS file...]): in the 32-bit
# tree, a 64-bit program or library of a few sources, built with the 64-bit compiler and the flags
# above (the tree's own toolchain makes only 32-bit files). For the stand-ins and test helpers that
# must be 64-bit whatever is shipped. Sources are relative to the calling folder.
function(vantor_add_x64_file)
  cmake_parse_arguments(ARG "SHARED;GUI" "OUTPUT" "SOURCES;INCLUDES;DEPENDS" ${ARGN})
  set(flags -std=c++17 -O3 -DNDEBUG -Wall -Wextra -finput-charset=UTF-8 -fexec-charset=UTF-8
      -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -ffunction-sections -fdata-sections
      "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/"
      -static -static-libgcc -static-libstdc++ -Wl,--gc-sections -s -Wl,--no-insert-timestamp)
  if(ARG_SHARED)
    # The 64-bit linker otherwise derives a library's base address from its output path, and the
    # payload must be the same bytes wherever the tree is.
    list(APPEND flags -shared -Wl,--disable-auto-image-base)
  endif()
  if(ARG_GUI)
    list(APPEND flags -mwindows -municode)
  endif()
  foreach(include IN LISTS ARG_INCLUDES)
    list(APPEND flags "-I${include}")
  endforeach()
  get_filename_component(dir "${ARG_OUTPUT}" DIRECTORY)
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND x86_64-w64-mingw32-g++-posix ${flags} -o "${ARG_OUTPUT}" ${ARG_SOURCES}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS}
    COMMENT "Building the 64-bit ${ARG_OUTPUT}"
    VERBATIM)
endfunction()
