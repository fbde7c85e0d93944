#pragma once

#include <QString>

// "orvanta-console journal --csv|--summary [--from YYYY-MM-DD] [--to YYYY-MM-DD]": the
// journal on standard output: the shared one of every console when the console's ini
// says [Journal] Driver=QPSQL, else the file of the data folder. It reads beside a
// running console and never becomes one: no display, no windows, no kiosks.
//
// argc and argv are the program's own, "journal" their first argument; folder and
// iniFileName the data folder and the ini (empty when there is no data folder). Returns
// the exit code: 0, or 2 with the reason on standard error.
int runJournalCommand(int argc, char** argv, const QString& folder, const QString& iniFileName);
