#pragma once

#include "printing/InvoicePrinter.h"
#include "printing/PrintSettings.h"
#include "printing/WindowsPrinter.h"

#include <QStringList>

#include <memory>

// The printer object of one print run: empty between runs, filled by CreateInvoicePrinter,
// emptied by FreeInvoicePrinter, which every run ends with, also after a failure.
extern std::unique_ptr<TInvoicePrinter> InvoicePrinter;

// PrinterType 0 of Settings makes the page printer, 3 the ESC/POS printer, both printing
// with Settings; any other type makes nothing and leaves InvoicePrinter as it is.
void CreateInvoicePrinter(const TPrintSettings& Settings);
// Takes the object out of InvoicePrinter first, then destroys it.
void FreeInvoicePrinter();

// Prints the plain-text invoice line by line on the page printer PrinterName of Settings (the
// default queue when it is not installed), in the receipt font, page after page, as one
// job titled "Печать чека". Lines are printed as they are, neither wrapped nor cut. Throws
// orvanta::Exception when the server has no queue or refuses the job.
void PrintInvoiceText(const QStringList& lines, const TPrintSettings& Settings);
// The same job, composed but not handed to the server: for sending from another thread.
std::unique_ptr<TPrintJob> ComposeInvoiceText(const QStringList& lines,
                                              const TPrintSettings& Settings);
