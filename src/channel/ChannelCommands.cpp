#include "channel/ChannelCommands.h"

#include "channel/CalibrationConstants.h"
#include "channel/ChannelSettings.h"
#include "channel/LiveValues.h"
#include "channel/SettingsCheck.h"
#include "session/CatalogueRange.h"

namespace adccal {

namespace {

constexpr int SettingsPage = 0;
constexpr int LiveValuesPage = 1;
constexpr int CalibrationPage = 2;

constexpr const char* ConfirmCaption = "Подтвердите операцию";

bool Confirmed(Session& session, const char* text) {
  return session.console.Ask({ConfirmCaption, text, Buttons::YesNo, Icon::Warning}) == Answer::Yes;
}

std::uint32_t Current(const Session& session) {
  // A negative channel becomes a large one, which every operation refuses with 4.
  return static_cast<std::uint32_t>(session.state.CurrentChannel);
}

// Shows a failure, or the record the operation has just filled. True on success.
bool ShowOutcome(Session& session, LinkResult r) {
  if (r != LinkOk) {
    ReportLinkResult(session.console, r);
    return false;
  }
  session.console.RefreshWindow();
  return true;
}

void CheckThenWrite(Session& session, LinkResult (*write)(Session&, std::uint32_t)) {
  LinkResult r = CheckChannelSettings(session, Current(session));
  if (r == LinkOk) r = write(session, Current(session));
  if (r != LinkOk) ReportLinkResult(session.console, r);
}

}  // namespace

void ReadButtonCommand(Session& session, int page) {
  switch (page) {
    case SettingsPage: {
      const LinkResult r = ReadChannelSettings(session, Current(session));
      // The type read may be one that always carries the catalogue's range.
      if (r == LinkOk) HoldCurrentToCatalogue(session);
      if (ShowOutcome(session, r)) session.state.SettingsNeverRead = 0;
      break;
    }
    case LiveValuesPage: {
      const auto count = static_cast<std::uint32_t>(session.CurrentLive().read_u_ns);
      ShowOutcome(session, ReadLiveValues(session, Current(session), count));
      break;
    }
    case CalibrationPage:
      if (ShowOutcome(session, ReadCalibration(session, Current(session))))
        session.state.CalibrationNeverRead = 0;
      break;
    default:
      break;
  }
}

void WriteButtonCommand(Session& session, int page) {
  switch (page) {
    case SettingsPage: {
      // Nothing is collected before the answer: No leaves the window's edits untouched.
      const char* text =
          session.state.SettingsNeverRead
              ? "Вы ни разу не прочитали данные прибора и при этом хотите записать новые настройки канала"
              : "Вы хотите записать настройки канала";
      if (!Confirmed(session, text)) return;
      session.console.CollectWindowInputs();
      CheckThenWrite(session, WriteChannelSettings);
      break;
    }
    case CalibrationPage: {
      session.console.CollectWindowInputs();
      const char* text =
          session.state.CalibrationNeverRead
              ? "Вы ни разу не прочитали градуировки прибора и при этом хотите записать новые градуировки канала"
              : "Вы хотите записать градуировки канала";
      if (!Confirmed(session, text)) return;
      CheckThenWrite(session, WriteCalibration);
      break;
    }
    default:   // the live values page has nothing to write
      break;
  }
}

}  // namespace adccal
