# Header-only libraries that are the same for every platform (Asio, Boost,
# nlohmann-json): found where the compiler looks, or, in a cross build that
# sees only the target's headers, the build machine's copy, through a folder
# of links that holds that library and nothing else of the build machine's
# /usr. Sets VAR to the folder to add to the include path, or leaves it empty.
function(ggx_find_headers var header)
  find_path(${var} ${header})
  if(NOT ${var} AND CMAKE_CROSSCOMPILING)
    find_file(host_header ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(host_header)
      string(REGEX MATCH "^[^/.]+" top ${header})
      set(dir ${PROJECT_BINARY_DIR}/host-include/${var})
      file(MAKE_DIRECTORY ${dir})
      foreach(entry ${top} ${top}.hpp)
        if(EXISTS /usr/include/${entry} AND NOT EXISTS ${dir}/${entry})
          file(CREATE_LINK /usr/include/${entry} ${dir}/${entry} SYMBOLIC)
        endif()
      endforeach()
      set(${var} ${dir} CACHE PATH "${header}'s folder" FORCE)
    endif()
    unset(host_header CACHE)
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
