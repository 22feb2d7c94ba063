# Holds off suspend and shutdown while a job writes to a disc.
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_library(pellwyn_inhibit STATIC ${CMAKE_CURRENT_LIST_DIR}/inhibit.cpp)
target_include_directories(pellwyn_inhibit PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellwyn_inhibit PUBLIC Qt6::Core PRIVATE Qt6::DBus)
