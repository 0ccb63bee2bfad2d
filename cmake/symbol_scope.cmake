# Where the executable's start goes: most of the time before main is the dynamic loader looking
# symbols up. Each lookup walks the process's libraries in load order until one defines the
# symbol, and a few of WebKit's dependencies, loaded far down that order, bind tens of thousands
# of symbols to themselves (the speech voice alone over 30,000). Naming them first among the
# executable's own libraries puts them at the head of the order, so those lookups end at once:
# about 40% fewer instructions before main, for every form of the program.
# Only libraries that define no symbol another loaded library defines are listed, so no binding
# changes its target; a library missing here is simply left out.
set(TUNEGROVE_LOOKUP_FIRST
  libflite_cmu_time_awb.so.1 libyuv.so.0 libepoxy.so.0 libnettle.so.8 libgnutls.so.30 libdbus-1.so.3
  libunistring.so.2 libflite.so.1)

function(tunegrove_lookup_first target)
  set(found)
  foreach(soname ${TUNEGROVE_LOOKUP_FIRST})
    find_file(LOOKUP_FIRST_${soname} ${soname}
      PATHS /lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
    if(LOOKUP_FIRST_${soname})
      list(APPEND found ${LOOKUP_FIRST_${soname}})
    endif()
  endforeach()
  if(found)
    list(JOIN found "," inputs)
    # Link options come before the objects on the link line, so these are the first needed entries.
    target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed,${inputs},--pop-state")
  endif()
endfunction()
