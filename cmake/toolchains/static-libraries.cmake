# Run after project() in a cross build (debian-cross.cmake): find_library
# and pkg-config's libraries take static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
