// Calibrating a group of channels from its own window: the run and the writes go through
// the main window's operations, as the one-channel runs do.

#include "app/AppResources.h"
#include <QLabel>

#include "app/Form1.h"
#include "app/MultiChannelWindow.h"
#include "app/QtConsole.h"
#include "calibration/GroupCalibration.h"
#include "link/LinkResult.h"

namespace adccal {

void TForm1::ShowMultiChannel() {
  if (!MultiChannel) {
    MultiChannel = new MultiChannelWindow(this, session_);
    PlaceOverMainWindow(*MultiChannel, *this);
    MultiChannel->SetOperationRunning(console_.OperationRunning());
    MultiChannel->StartRequested = [this] {
      if (console_.OperationRunning()) return;
      const GroupRunKind kind = MultiChannel->Kind();
      const std::vector<int> channels = MultiChannel->ChosenChannels();
      bool bad = false;
      const std::vector<float> references = MultiChannel->References(&bad);
      if (bad) {
        MultiChannel->ResultLabel->setText("Эталонное значение не является числом. Градуировка не начата.");
        return;
      }
      // The run's panel is on the main window: the operator watches it there.
      raise();
      activateWindow();
      RunOperation([this, kind, channels, references] {
        const GroupRunOutcome outcome = RunGroupCalibration(session_, kind, channels, references);
        if (outcome.code > 0) ReportLinkResult(console_, outcome.code);
        MultiChannel->ShowResults(kind, outcome);
        RefreshWindow();
      });
      // The results wait for the operator's choice there, not behind the main window.
      MultiChannel->show();
      MultiChannel->raise();
      MultiChannel->activateWindow();
    };
    MultiChannel->StoreRequested = [this](bool write) {
      if (console_.OperationRunning()) return;
      RunOperation([this, write] {
        std::vector<GroupChannelStored> done;
        const LinkResult r = StoreGroupResults(session_, MultiChannel->Kind(), MultiChannel->Ticked(), write, &done);
        RecordGroupCancelled(session_, MultiChannel->NotTicked());
        MultiChannel->ShowStored(done);
        if (r != LinkOk) ReportLinkResult(console_, r);
        RefreshWindow();
      });
    };
    MultiChannel->CancelRequested = [this] {
      RecordGroupCancelled(session_, MultiChannel->Results());
      MultiChannel->ClearResults();
    };
  }
  MultiChannel->show();
  MultiChannel->raise();
  MultiChannel->activateWindow();
}

}  // namespace adccal
