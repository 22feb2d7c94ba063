# Holds off suspend and shutdown while a job writes to a disc.
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_library(pellwyn_inhibit STATIC ${CMAKE_CURRENT_LIST_DIR}/inhibit.cpp)
target_include_directories(pellwyn_inhibit PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pellwyn_inhibit PUBLIC Qt6::Core PRIVATE Qt6::DBus)
