# Warnings and Qt's strict string rules for every target of the tree: orvanto_warnings carries them,
# and orvanto_use_warnings() links it into each target made below a folder, tests, tools, benchmarks
# and fuzz targets included. Headers of Qt and other libraries come in as SYSTEM includes through
# their imported targets, so what is reported is ours.
option(ORVANTO_WERROR "Treat compiler warnings as errors" OFF)

add_library(orvanto_warnings INTERFACE)
target_compile_options(orvanto_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-qual -Wformat=2
  -Wmissing-declarations -Wundef
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>
  $<$<BOOL:${ORVANTO_WERROR}>:-Werror>)
# Text is QString; bytes turn into text, and text into a URL, only where the code says how.
# QT_USE_QSTRINGBUILDER is left out: it saves about 30 ns on a path of three parts (a tile costs tens
# of microseconds), changes what `+` returns under `auto`, and breaks the concatenations with TileText.
target_compile_definitions(orvanto_warnings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_FOREACH)

function(orvanto_use_warnings folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${target} PRIVATE orvanto_warnings)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS folders)
    orvanto_use_warnings(${subfolder})
  endforeach()
endfunction()
