// The calibration journal as the window uses it: opened beside dev.dat at start-up, told of
// every run and constant write, shown in its own window, and the way back to an earlier
// value of a constant.

#include <QString>

#include "app/ChartWindow.h"
#include "app/Form1.h"
#include "app/JournalWindow.h"
#include "app/QtConsole.h"
#include "base/NumberText.h"
#include "channel/CalibrationConstants.h"
#include "channel/ParamMap.h"
#include "journal/Journal.h"
#include "journal/JournalRecorder.h"
#include "link/ParamAccess.h"

namespace adccal {

namespace {
constexpr const char* JournalCaption = "Журнал градуировок";
}

void TForm1::OpenJournal() {
  Journal::Opening opening = Journal::Open(JournalFileName);
  journal_ = std::move(opening.journal);
  auto warn = [this](const std::string& text) {
    console_.Ask({JournalCaption, text, Buttons::Ok, Icon::Warning});
  };
  recorder_ = std::make_unique<JournalRecorder>(journal_.get(), opening.error, warn);
  recorder_->SetProfile(profileInUse_.string());
  session_.recorder = recorder_.get();
  if (opening.how == Journal::Opened::Replaced)
    warn(std::string("Файл журнала градуировок ") + JournalFileName +
         " повреждён или не является журналом. Он сохранён как " + opening.movedTo +
         ", начат новый журнал.");
}

void TForm1::SetProfileInUse(const std::filesystem::path& profile) {
  profileInUse_ = profile;
  if (recorder_) recorder_->SetProfile(profile.string());
}

void TForm1::ShowJournal() {
  if (!JournalView) {
    JournalView = new JournalWindow(this, journal_.get());
    JournalView->RollbackRequested = [this](const JournalEntry& entry) { RollBack(entry); };
    JournalView->ChartRequested = [this](const JournalRun& run) {
      const RunRecord& r = run.record;
      Chart->Begin("Градуировка " + r.run + ", канал " + std::to_string(r.channel) + " (из журнала)", true);
      std::array<std::array<double, 3>, 2> sums{};
      std::array<int, 2> counts{};
      for (const RecordedReading& reading : r.readings) {
        const std::size_t part = reading.part == 1 ? 1 : 0;
        std::array<double, 3> running{};
        if (reading.measuring) {
          ++counts[part];
          for (std::size_t i = 0; i < 3; ++i) {
            sums[part][i] += reading.values[i];
            running[i] = sums[part][i] / counts[part];
          }
        }
        Chart->Add({reading.measuring ? ChartPhase::Measure : ChartPhase::Settle, reading.part, reading.seconds,
                    reading.values, running});
      }
      for (const RecordedAverage& a : r.averages) Chart->Averages(a.part, a.averages);
      Chart->show();
      Chart->raise();
    };
    JournalView->ProfileInUse = [this] { return QString::fromStdString(profileInUse_.string()); };
  }
  JournalView->show();
  JournalView->raise();
  JournalView->activateWindow();
}

void TForm1::RollBack(const JournalEntry& entry) {
  if (!entry.write.asFound || !IsConstantName(entry.write.constant)) return;
  if (console_.OperationRunning()) return;
  const int channel = entry.write.channel - 1;
  if (channel < 0 || channel >= ChannelCount) return;
  RunOperation([this, entry, channel] {
    if (entry.write.address != session_.link.NetAdrr) {
      console_.Ask({JournalCaption,
                    "Запись журнала относится к прибору с сетевым адресом " + std::to_string(entry.write.address) +
                        ", а связь установлена с адресом " + std::to_string(session_.link.NetAdrr) +
                        ". Прежнее значение не возвращено.",
                    Buttons::Ok, Icon::Warning});
      return;
    }
    const float restored = static_cast<float>(*entry.write.asFound);
    const std::string name = entry.write.constant;
    const std::string text =
        "Вернуть прежнее значение " + name + " канала " + std::to_string(channel + 1) + "?\nСейчас в записи канала: " +
        FloatToText(RecordedConstant(session_.channels[static_cast<std::size_t>(channel)], name)) +
        "\nБудет записано: " + FloatToText(restored) + " (найдено в приборе " +
        LocalTimeText(entry.time).toStdString() + ")";
    if (console_.Ask({JournalCaption, text, Buttons::YesNo, Icon::Warning}) != Answer::Yes) return;
    recorder_->SetRollbackOf(entry.id);
    const LinkResult r = WriteNamedConstant(session_, name, static_cast<std::uint8_t>(channel), restored);
    recorder_->SetRollbackOf(std::nullopt);
    if (r != LinkOk) ReportLinkResult(console_, r);
    RefreshWindow();
  });
  if (JournalView) JournalView->Reload();
}

}  // namespace adccal
