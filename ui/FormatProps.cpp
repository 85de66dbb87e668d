// SPDX-License-Identifier: GPL-3.0-or-later
// The Format properties dialog's values.
#include "ui/FormatProps.h"

#include "catalogue/FileDetection.h"
#include "ui/SpinEdit.h"

namespace salvora {

// Converts a format's stored values into what the dialog's controls show and back, and words the
// messages about script and title. The editor works with LF alone while the stored script gets CR
// LF, so confirming the dialog also evens out mixed line breaks: a stored "a", CR, "b" comes back
// as "a", CR, LF, "b".
std::string ScriptForEditor(std::string_view scanBytes) {
  std::string text;
  text.reserve(scanBytes.size());
  for (std::size_t i = 0; i < scanBytes.size(); ++i) {
    if (scanBytes[i] == '\r') {
      text.push_back('\n');
      // Skips the LF of a CR LF pair, which would otherwise count as a second line break.
      if (i + 1 < scanBytes.size() && scanBytes[i + 1] == '\n') ++i;
    } else {
      text.push_back(scanBytes[i]);
    }
  }
  return text;
}

std::string ScriptFromEditor(std::string_view text) {
  std::string script;
  // The extra sixteenth leaves room for the added CRs; a script with more line breaks merely makes
  // the string grow.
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

std::string TitleRefusal(std::string_view title, const TFormatsList& formats, const TFormat* edited) {
  const TTitleCheck check = CheckFormatTitle(title, formats, edited);
  switch (check.Fault) {
    case TTitleFault::None:
      // Leads to the empty string at the end, which stands for an accepted title.
      break;
    case TTitleFault::Empty:
      return "Type a title for the file format: the catalogue file knows each format by its title.";
    case TTitleFault::LineBreak:
      return "The file format title must be one line.";
    case TTitleFault::Reserved:
      return "\"" + std::string(title) + "\" cannot be a file format title: the catalogue file would not read the "
             "format back.";
    case TTitleFault::Duplicate:
      // Other is read for a duplicate only, the one fault that involves a second format.
      return "The file format \"" + check.Other->Title + "\" already has this title. Titles that differ only in "
             "letter case or in spaces around them are the same in the catalogue file.";
  }
  return {};
}

TFormatPropsValues FormatPropsFromFormat(const TFormat& format) {
  // The values are matched by position to the members of TFormatPropsValues. Most are strings, so
  // two swapped entries would still compile.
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
