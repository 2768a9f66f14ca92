# updraft_runnable(<out-var> <target>): the path by which tests start a program of this build.
# Natively that is the program itself. In a cross build it is a small script that runs the
# program under the build's emulator (qemu), so that a test can start the score server or the game
# whether or not the kernel hands the target CPU's programs to qemu by itself (binfmt_misc).
function(updraft_runnable out target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    set(script "${CMAKE_BINARY_DIR}/runnable/${target}")
    get_property(made GLOBAL PROPERTY UPDRAFT_RUNNABLE_SCRIPTS)
    if(NOT script IN_LIST made)  # one script a program, however many tests start it
      file(GENERATE OUTPUT "${script}"
           CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${target}>\" \"$@\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      set_property(GLOBAL APPEND PROPERTY UPDRAFT_RUNNABLE_SCRIPTS "${script}")
    endif()
    set(${out} "${script}" PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()
