/*
 * Maps each result code 1..20 to its message box and shows it to the operator. The Messages table
 * is indexed by code minus one, an order the static_assert checks at compile time, so a row added
 * out of place stops the build. LinkResultDialog reads the table, and ReportLinkResult brings the
 * window forward and clears pending key presses before showing it.
 */
#include "link/LinkResult.h"

#include <array>

namespace adccal {

namespace {
struct Message {
  LinkResult code;
  const char* text;
  const char* caption;
  Icon icon;
};

constexpr const char* ErrorCaption = "Ошибка";
constexpr const char* RemarkCaption = "Замечание по настройкам";

// The number after ERR in each text is the code itself, not the instrument's error number.
constexpr std::array<Message, 20> Messages = {{
    {ReplyTooLong, "Слишком много символов  (ERR 1)", ErrorCaption, Icon::Error},
    {NoReply, "Прибор не ответил (ERR 2)", ErrorCaption, Icon::Error},
    {ReplyNotUnderstood, "Прибор не смог разобрать команду (ERR 3)", ErrorCaption, Icon::Error},
    {OperandTooLarge, "Слишком большой операнд (ERR 4)", ErrorCaption, Icon::Error},
    {AddressTooLarge, "Слишком большой адрес (ERR 5)", ErrorCaption, Icon::Error},
    {ReplyChecksumWrong, "Ответ поврежден- не сошлась контрольная сумма (ERR 6)",
     ErrorCaption, Icon::Error},
    {InstrumentError, "Прибор сообщает о какой-то ошибке (ERR 7)", ErrorCaption, Icon::Error},
    {AdcModuleAccessFailed, "Ошибка доступа к модулю АЦП (ERR 8)", ErrorCaption, Icon::Error},
    {ModuleNoReply, "Нет ответа модуля (ERR 9)", ErrorCaption, Icon::Error},
    {NoSuchModule, "Такого модуля в приборе нет (ERR 10)", ErrorCaption, Icon::Error},
    {ModuleChecksumWrong, "Ошибка контрольной суммы модуля (ERR 11)", ErrorCaption, Icon::Error},
    {ModuleAddressTooLarge, "Слишком большой адрес в запросе модуля (ERR 12)",
     ErrorCaption, Icon::Error},
    {ModuleReplyFailed, "Ошибка при ответе модуля (ERR 13)", ErrorCaption, Icon::Error},
    {FileNotOpened, "Файл не открывается (ERR 14)", ErrorCaption, Icon::Error},
    {ReadBackDiffers, "Не совпадает записанное и прочитанное (ERR 15)", ErrorCaption, Icon::Error},
    {StoppedAtRemark, "Прекратили запись для уточнения настроек (ERR 16)",
     RemarkCaption, Icon::Warning},
    {StoppedAtError, "Прекратили запись чтобы поправить настройки (ERR 17)",
     RemarkCaption, Icon::Warning},
    {ReplyParseFailed, "Ошибка в операциях Windows при разборе ответа (ERR 18)",
     ErrorCaption, Icon::Error},
    {ReplyFormatUnexpected, "Формат ответа не похож на ожидаемый (ERR 19)",
     ErrorCaption, Icon::Error},
    {StoppedByOperator, "Ход процесса остановлен пользователем (ERR 20)",
     "Информация пользователю", Icon::Error},
}};

// True when row i holds code i + 1, e.g. Messages[3] is OperandTooLarge; a gap or swapped row
// fails the assert below.
constexpr bool InCodeOrder() {
  for (std::size_t i = 0; i < Messages.size(); ++i)
    if (Messages[i].code != static_cast<LinkResult>(i + 1)) return false;
  return true;
}
static_assert(InCodeOrder(), "the row of code n is row n - 1");

// Codes 1..20 are exactly the table's rows, so this bound keeps the index into Messages in range.
bool HasMessage(LinkResult code) { return code >= ReplyTooLong && code <= StoppedByOperator; }
}  // namespace

Dialog LinkResultDialog(LinkResult code) {
  // 0 and codes outside 1..20 give a default Dialog.
  if (!HasMessage(code)) return {};
  // Code 4 reads Messages[3]: caption "Ошибка", text ending "(ERR 4)", error icon.
  const Message& m = Messages[static_cast<std::size_t>(code - 1)];
  return {m.caption, m.text, Buttons::Ok, m.icon};
}

int ReportLinkResult(OperatorConsole& console, LinkResult code) {
  // Raised and repainted before the box, so the message comes up over a current window.
  console.RaiseWindow();
  console.RepaintWindow();
  // Presses made before this point must not stop whatever the operator does next.
  console.EscapePressed();
  console.EnterPressed();
  if (HasMessage(code)) console.Ask(LinkResultDialog(code));
  return 0;
}

}  // namespace adccal
