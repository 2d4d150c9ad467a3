# The office automation library: src/platform/office over LibreOffice's C++ UNO API.
# Its UNO headers are generated at build time from the office's own type libraries, so they
# always match the installed office.

set(ZEV_OFFICE_PROGRAM /usr/lib/libreoffice/program CACHE PATH "LibreOffice program folder (soffice, UNO libraries, types.rdb)")
set(ZEV_OFFICE_SDK /usr/lib/libreoffice/sdk CACHE PATH "LibreOffice SDK folder (cppumaker, include)")

set(zev_uno_rdbs ${ZEV_OFFICE_PROGRAM}/types.rdb ${ZEV_OFFICE_PROGRAM}/types/offapi.rdb)
foreach(f ${zev_uno_rdbs} ${ZEV_OFFICE_SDK}/bin/cppumaker ${ZEV_OFFICE_SDK}/lib/libuno_cppu.so ${ZEV_OFFICE_SDK}/include/cppuhelper/bootstrap.hxx)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "LibreOffice SDK file missing: ${f} (install libreoffice-dev and libreoffice-calc-nogui)")
  endif()
endforeach()

# All of types.rdb + offapi.rdb takes well under a second and avoids keeping a list of types.
set(zev_uno_headers ${CMAKE_BINARY_DIR}/uno-headers)
add_custom_command(
  OUTPUT ${zev_uno_headers}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zev_uno_headers}/com
  COMMAND ${ZEV_OFFICE_SDK}/bin/cppumaker -Gc -O${zev_uno_headers} ${zev_uno_rdbs}
  COMMAND ${CMAKE_COMMAND} -E touch ${zev_uno_headers}/stamp
  DEPENDS ${zev_uno_rdbs}
  COMMENT "Generating UNO C++ headers with cppumaker"
  VERBATIM)
add_custom_target(zev_uno_headers DEPENDS ${zev_uno_headers}/stamp)

file(GLOB zev_office_srcs CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/platform/office/*.cpp ${CMAKE_SOURCE_DIR}/src/platform/office/*.h)
add_library(zev_office STATIC ${zev_office_srcs})
add_dependencies(zev_office zev_uno_headers)
target_include_directories(zev_office PUBLIC ${CMAKE_SOURCE_DIR}/src)
# UNO headers only inside the library: its public headers carry no UNO types.
target_include_directories(zev_office SYSTEM PRIVATE ${zev_uno_headers} ${ZEV_OFFICE_SDK}/include)
target_compile_definitions(zev_office PRIVATE LINUX UNX GCC CPPU_ENV=gcc3
  ZEV_OFFICE_PROGRAM="${ZEV_OFFICE_PROGRAM}")
if(ZEV_SANITIZE)
  # UNO proxies have vtables made at run time without type information; the vptr check
  # would flag every call through them.
  target_compile_options(zev_office PRIVATE -fno-sanitize=vptr)
endif()
set(zev_uno_libs)
foreach(l uno_cppuhelpergcc3 uno_cppu uno_salhelpergcc3 uno_sal)
  list(APPEND zev_uno_libs ${ZEV_OFFICE_SDK}/lib/lib${l}.so)
endforeach()
target_link_libraries(zev_office PUBLIC Qt6::Core zev_platform PRIVATE ${zev_uno_libs})
# The UNO libraries live in the office's program folder, not on the loader's path.
target_link_options(zev_office INTERFACE -Wl,-rpath,${ZEV_OFFICE_PROGRAM})
