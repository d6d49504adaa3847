// How the flag setter ends, prints and reports I/O errors: every file
// operation and every printed line is checked, and the first failure ends
// the program with "Runtime error NNN at SSSS:OOOO." and NNN as exit code.
#ifndef FLAGSETTER_IO_ERROR_H_
#define FLAGSETTER_IO_ERROR_H_

#include <string>
#include <string_view>

#include "flagsetter/code_places.h"
#include "platform/io_status.h"

namespace flagsetter {

// Ends the program with `exit_code`.
[[noreturn]] void EndProgram(int exit_code);

// "Runtime error 005 at 0004:0020." for code 5 at that place.
std::string IoErrorLine(int code, CodePlace where);
// Prints the report on standard output (on standard error when standard
// output fails too) and ends the program with `code`.
[[noreturn]] void ReportIoError(int code, CodePlace where);
// Reports a failed status at `where`; a good one returns.
void CheckIo(const platform::IoStatus& status, CodePlace where);
// The same for an operation on the file `name`, with the file and the
// reason on standard error first (see ExplainFailure): the report's code
// alone does not say which file, nor why.
void CheckIo(const platform::IoStatus& status, const char* name, CodePlace where);
// For a failed status, "bitlatch: name: REASON" on standard error (the name
// in lower case, as the messages write it); nothing for a good one.
void ExplainFailure(const char* name, const platform::IoStatus& status);
// ExplainFailure for a file the system refused (a FIFO, a lock held by
// another program); nothing for any other status.
void ExplainRefusal(const char* name, const platform::IoStatus& status);

// Writes `text` and CR LF to standard output as one write. Anything short of
// the whole line (a closed or full output) is reported as code 101.
void PrintLine(std::string_view text, CodePlace where);

}  // namespace flagsetter

#endif  // FLAGSETTER_IO_ERROR_H_
