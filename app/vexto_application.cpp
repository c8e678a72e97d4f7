/*
 * Wraps event delivery so that an exception escaping any handler is shown in the error box and the
 * event reports false. The helpers rethrow the current exception only to read its text.
 */
#include "app/vexto_application.h"

#include <exception>

#include "ui/message_service.h"

namespace vexto {

TVextoApplication::TVextoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Erro desconhecido";
  }
}

void ShowCurrentException() {
  TMessageService::Error(CurrentExceptionText());
}

bool TVextoApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

}  // namespace vexto
