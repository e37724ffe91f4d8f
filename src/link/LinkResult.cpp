#include "link/LinkResult.h"

#include <array>

namespace adccal {

namespace {
struct Message {
  const char* text;
  const char* caption;
  Icon icon;
};

constexpr const char* ErrorCaption = "Ошибка";
constexpr const char* RemarkCaption = "Замечание по настройкам";

// The number after ERR in each text is the code itself, not the instrument's error number.
const std::array<Message, 20> Messages = {{
    {"Слишком много символов  (ERR 1)", ErrorCaption, Icon::Error},
    {"Прибор не ответил (ERR 2)", ErrorCaption, Icon::Error},
    {"Прибор не смог разобрать команду (ERR 3)", ErrorCaption, Icon::Error},
    {"Слишком большой операнд (ERR 4)", ErrorCaption, Icon::Error},
    {"Слишком большой адрес (ERR 5)", ErrorCaption, Icon::Error},
    {"Ответ поврежден- не сошлась контрольная сумма (ERR 6)", ErrorCaption, Icon::Error},
    {"Прибор сообщает о какой-то ошибке (ERR 7)", ErrorCaption, Icon::Error},
    {"Ошибка доступа к модулю АЦП (ERR 8)", ErrorCaption, Icon::Error},
    {"Нет ответа модуля (ERR 9)", ErrorCaption, Icon::Error},
    {"Такого модуля в приборе нет (ERR 10)", ErrorCaption, Icon::Error},
    {"Ошибка контрольной суммы модуля (ERR 11)", ErrorCaption, Icon::Error},
    {"Слишком большой адрес в запросе модуля (ERR 12)", ErrorCaption, Icon::Error},
    {"Ошибка при ответе модуля (ERR 13)", ErrorCaption, Icon::Error},
    {"Файл не открывается (ERR 14)", ErrorCaption, Icon::Error},
    {"Не совпадает записанное и прочитанное (ERR 15)", ErrorCaption, Icon::Error},
    {"Прекратили запись для уточнения настроек (ERR 16)", RemarkCaption, Icon::Warning},
    {"Прекратили запись чтобы поправить настройки (ERR 17)", RemarkCaption, Icon::Warning},
    {"Ошибка в операциях Windows при разборе ответа (ERR 18)", ErrorCaption, Icon::Error},
    {"Формат ответа не похож на ожидаемый (ERR 19)", ErrorCaption, Icon::Error},
    {"Ход процесса остановлен пользователем (ERR 20)", "Информация пользователю", Icon::Error},
}};
}  // namespace

Dialog LinkResultDialog(LinkResult code) {
  if (code < 1 || code > 20) return {};
  const Message& m = Messages[static_cast<std::size_t>(code - 1)];
  return {m.caption, m.text, Buttons::Ok, m.icon};
}

int ReportLinkResult(OperatorConsole& console, LinkResult code) {
  console.RaiseWindow();
  console.RepaintWindow();
  // Presses made before this point must not stop whatever the operator does next.
  console.EscapePressed();
  console.EnterPressed();
  if (code >= 1 && code <= 20) console.Ask(LinkResultDialog(code));
  return 0;
}

}  // namespace adccal
