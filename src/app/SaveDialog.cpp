/*
 * Suggests file names, keeps the save folder in the program settings, and runs the save dialog.
 * AskSaveFile opens the dialog in SaveFolder and completes the chosen path with WithExtension. It
 * does not remember the folder itself, so the caller does that with RememberSaveFolder once the
 * file is written.
 */
#include "app/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "app/AppResources.h"

namespace adccal {

// Parts {"канал 8", "", " KU "} keep "канал 8" and "KU", then the date is added, giving "канал
// 8_KU_" plus the date; the space then becomes "-".
QString SuggestedFileName(const QStringList& parts, const QDate& date, const QString& extension) {
  QStringList kept;
  for (const QString& part : parts)
    if (!part.trimmed().isEmpty()) kept << part.trimmed();
  kept << date.toString("yyyy-MM-dd");
  QString name = kept.join('_');
  // "UREF/RREF" and the like: a slash would be a folder, and Windows refuses these too.
  for (QChar& c : name)
    if (QString("/\\:*?\"<>|").contains(c) || c.isSpace()) c = '-';
  return name + "." + extension;
}

QString WithExtension(const QString& path, const QString& extension) {
  // A name that already has any suffix, such as data.txt under a CSV filter, is kept as typed. An
  // empty path stays empty, so a cancel still reads as one.
  if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
  return path + "." + extension;
}

QString SaveFolder() {
  const QString kept = ProgramSettings().value(SaveFolderKey).toString();
  // A remembered folder that no longer exists is passed over, first for documents and then for the
  // home folder.
  if (!kept.isEmpty() && QFileInfo(kept).isDir()) return kept;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

void RememberSaveFolder(const QString& savedPath) {
  ProgramSettings().setValue(SaveFolderKey, QFileInfo(savedPath).absolutePath());
}

QString AskSaveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& suggestedName) {
  const QString extension = QFileInfo(suggestedName).suffix();
  QFileDialog dialog(parent, caption, SaveFolder(), filter);
  dialog.setObjectName("SaveFileDialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(extension);   // the dialog's own "file exists" question then asks of the right name
  dialog.selectFile(suggestedName);
  // An empty result tells the caller the operator cancelled.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return WithExtension(dialog.selectedFiles().front(), extension);
}

}  // namespace adccal
