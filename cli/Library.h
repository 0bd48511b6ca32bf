// The command's only way to devices: the library's four calls, and the
// instance table beneath them for a line opened by what it is.
#pragma once
#include <string>

#include "platform/LineSettings.h"

namespace varnex::cli {

// DLL_VarnexInit; on failure `why` says what is the likely cause. With a
// `lineAddress` (a device path or a line URL) the instance opens that line instead,
// keyed by `port` for the reads and sets that follow.
bool OpenInstance(const std::string& hostDir, const std::string& table, int port,
                  const LineSettings& line, std::string* why, const std::string& lineAddress = std::string());
void CloseInstance(const std::string& hostDir, const std::string& table, int port);

// DLL_VarnexRead into a zeroed buffer; the library's result, the text in `value`.
int ReadSignal(const std::string& hostDir, const std::string& table, int port, int address,
               const std::string& signal, std::string* value);

// DLL_VarnexSet with `value` (cut to the value buffer); the library's result.
int SetSignal(const std::string& hostDir, const std::string& table, int port, int address,
              const std::string& signal, const std::string& value);

// "error CODE (meaning)".
// The meaning of a read's code; the small codes of a few types depend on the type.
const char* CodeMeaning(int code, const std::string& table = std::string());
std::string DescribeError(int code, const std::string& table = std::string());

}  // namespace varnex::cli
