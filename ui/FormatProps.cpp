// SPDX-License-Identifier: GPL-3.0-or-later
// The Format properties dialog's values.
#include "ui/FormatProps.h"

#include "catalogue/FileDetection.h"
#include "ui/SpinEdit.h"

namespace salvora {

std::string ScriptForEditor(std::string_view scanBytes) {
  std::string text;
  text.reserve(scanBytes.size());
  for (std::size_t i = 0; i < scanBytes.size(); ++i) {
    if (scanBytes[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < scanBytes.size() && scanBytes[i + 1] == '\n') ++i;
    } else {
      text.push_back(scanBytes[i]);
    }
  }
  return text;
}

std::string ScriptFromEditor(std::string_view text) {
  std::string script;
  script.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') {
      script += "\r\n";
    } else {
      script.push_back(c);
    }
  }
  return script;
}

std::string ScriptCheckLine(std::string_view editorText) { return DescribeScriptCheck(CheckScript(editorText)); }

TFormatPropsValues FormatPropsFromFormat(const TFormat& format) {
  return {format.Category,    format.Title,      std::to_string(format.Order), format.FileExtension,
          format.TypeDescription, format.FilePrefix, format.Search,             ScriptForEditor(format.ScanBytes)};
}

void ApplyFormatProps(const TFormatPropsValues& values, TFormat& format) {
  format.Category = values.Category;
  format.Title = values.Title;
  format.Order = SpinEditNumber(values.Order).value_or(0);
  format.FileExtension = values.FileExtension;
  format.TypeDescription = values.TypeDescription;
  format.FilePrefix = values.FilePrefix;
  format.Search = values.Search;
  format.ScanBytes = ScriptFromEditor(values.Script);
}

}  // namespace salvora
