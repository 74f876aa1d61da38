# Warnings and the flavour-specific compile and link flags, applied to every target of the tree.

add_compile_options(-Wall -Wextra)

if(WIN32)
  # Sources are UTF-8; narrow literals become code page 936, the code page of the target systems.
  # Wide literals stay UTF-16.
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=GBK)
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
