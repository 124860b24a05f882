# Precompiled headers: the third-party headers that most files of a larger target include are parsed once per
# target instead of once per file. Loading one costs about a second per file with gcc, so only targets with many
# files that include a heavy header gain: Qt Widgets, cpp-httplib with OpenSSL, nlohmann/json. Each target compiles
# its own header with its own flags (sanitizers, -fPIC, definitions), which keeps every tree valid. Only system
# headers go in, so a change to our own headers never rebuilds a precompiled one.
set(KIVO_PCH_STD <string> <vector> <memory> <functional> <optional> <map> <algorithm> <chrono> <mutex> <thread>)
set(KIVO_PCH_JSON ${KIVO_PCH_STD} <nlohmann/json.hpp>)
set(KIVO_PCH_QT ${KIVO_PCH_JSON} <QApplication> <QWidget> <QLabel> <QPushButton> <QLineEdit> <QMessageBox>
    <QInputDialog> <QMenu> <QVBoxLayout> <QTimer> <QProcess> <QString>)

# kivo_pch(<headers-variable> target...): targets this tree does not build are skipped.
function(kivo_pch headers)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      target_precompile_headers(${target} PRIVATE ${${headers}})
      # Without header time stamps in it, a precompiled header restored by ccache stays valid in a fresh clone.
      target_compile_options(${target} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
    endif()
  endforeach()
endfunction()

if(KIVO_PCH)
  kivo_pch(KIVO_PCH_JSON kivo_cloudapi)
  set(KIVO_PCH_HTTPLIB ${KIVO_PCH_JSON} <httplib.h>)
  kivo_pch(KIVO_PCH_HTTPLIB kivo_devcloud_core)
  kivo_pch(KIVO_PCH_QT kivo_app)
  set(KIVO_PCH_QT_TEST ${KIVO_PCH_QT} <gtest/gtest.h>)
  kivo_pch(KIVO_PCH_QT_TEST appcommands_test)
endif()
