// SPDX-License-Identifier: GPL-3.0-or-later
// The destination check every run makes before it reads a sector.
#include "recovery/OutputSink.h"

namespace salvora {

std::error_code PrepareDestination(TOutputSink& output, const std::string& folder) {
  std::error_code error;
  if (!output.CreateFolders(folder, error)) {
    return error ? error : std::make_error_code(std::errc::not_a_directory);
  }
  // A probe name that something else holds is passed over, as a run passes
  // over a taken output name.
  constexpr int kProbeNames = 100;
  for (int number = 1; number <= kProbeNames; ++number) {
    const std::string probe = folder + kDestinationProbePrefix + std::to_string(number);
    std::unique_ptr<TOutputFile> file = output.Create(probe, TCreateMode::New, error);
    if (!file) {
      if (error == std::errc::file_exists) continue;
      return error ? error : std::make_error_code(std::errc::io_error);
    }
    // The probe is empty: a failed close loses nothing, and the folder took the file.
    static_cast<void>(file->Close());
    file.reset();
    std::error_code removeError;
    static_cast<void>(output.Remove(probe, removeError));
    return {};
  }
  return std::make_error_code(std::errc::file_exists);
}

}  // namespace salvora
