# Fails when a file of the core library includes a header of Qt Gui or Qt Widgets, or one of the
# libraries above it. Run as: cmake -DSOURCES="a;b;..." -P CheckCoreIncludes.cmake
set(forbidden_modules "QtGui|QtWidgets|QtOpenGL|QtPrintSupport")
set(forbidden_classes "Q(Gui)?Application|QWidget|QMainWindow|QDialog|QMessageBox|QImage|QImageReader|QImageWriter|QPixmap|QPainter|QIcon|QColor|QFont|QClipboard|QCursor|QScreen|QLabel|QListWidget|QComboBox|QCheckBox|QPushButton|QLineEdit|QPlainTextEdit")
set(failed "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "[<\"](${forbidden_modules})/" OR line MATCHES "[<\"](${forbidden_classes})[>\"]"
       OR line MATCHES "[<\"](app|image|tools|tests)/")
      string(APPEND failed "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "The core library links Qt Core and libcurl only; these includes reach above it:${failed}")
endif()
