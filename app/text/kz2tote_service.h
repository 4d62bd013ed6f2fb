#pragma once

#include <QString>

namespace maralen {

// Converts Kazakh text written in Cyrillic into the Arabic-based tote
// script, on the device. Pure functions over tables built once on first use:
// safe to call from any thread.
class Kz2ToteService {
 public:
  Kz2ToteService() = delete;

  // The full conversion. Never raises: a failure inside gives "Error: "
  // followed by its description. An empty text gives an empty text.
  static QString kz2tote(const QString& text);

  // Converts only the sentences judged Kazakh; Russian sentences, Russian
  // parentheticals and Cyrillic acronyms in parentheses stay in Cyrillic.
  // Fails like kz2tote.
  static QString kz2toteKazakhOnly(const QString& text);

  // The pipeline of kz2tote (pre-processing, letter conversion,
  // post-processing) without its failure handling.
  static QString convert(const QString& text);
};

}  // namespace maralen
