#pragma once
// Where a file the operator saves goes: the dialog suggests a name (what, channel, constant,
// date) with its extension, opens where the last file was saved (the documents folder the
// first time: started from the desktop menu, the working folder is a hidden one) and adds the
// extension when none was typed.

#include <QDate>
#include <QString>
#include <QStringList>

class QWidget;

namespace adccal {

inline constexpr const char* SaveFolderKey = "export/lastFolder";

// "канал8_KU_2026-12-17.csv": the parts that are not empty, the date and the extension; the
// characters a file name may not hold on either system become "-".
QString SuggestedFileName(const QStringList& parts, const QDate& date, const QString& extension);
// `path` with ".extension" added when its name has no extension of its own.
QString WithExtension(const QString& path, const QString& extension);
// The folder the dialog opens in, and the one to remember once a file was saved there.
QString SaveFolder();
void RememberSaveFolder(const QString& savedPath);
// The dialog; empty when the operator cancelled, else the path with its extension.
QString AskSaveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& suggestedName);

}  // namespace adccal
