install(TARGETS talvo LIBRARY)
install(DIRECTORY include/talvo TYPE INCLUDE)
