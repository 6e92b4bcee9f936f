# TESSALINE_FUZZ: the whole tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and coverage for libFuzzer, plus one libFuzzer
# program per file reader (fuzz/). Needs clang (scripts/install-deps.sh
# --fuzz); use a build folder of its own (scripts/fuzz.sh uses build-fuzz).
option(TESSALINE_FUZZ "Build the libFuzzer reader targets with sanitizers (clang)" OFF)
if(TESSALINE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TESSALINE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
