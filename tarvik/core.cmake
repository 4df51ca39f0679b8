# Emulated memory, configuration file and I/O log, with their unit tests.
target_sources(tarvik_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EmulatedMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Configuration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IoLog.cpp)

tarvik_test(tarvik_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/EmulatedMemoryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ConfigurationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/IoLogTest.cpp
  LIBS tarvik_core)
