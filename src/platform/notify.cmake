# Tells the desktop that a job ended while the user looked elsewhere.
find_package(Qt6 REQUIRED COMPONENTS DBus Widgets)
add_library(pellwyn_notify STATIC ${CMAKE_CURRENT_LIST_DIR}/notify.cpp)
target_include_directories(pellwyn_notify PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pellwyn_notify PUBLIC Qt6::Core PRIVATE Qt6::DBus Qt6::Widgets)
