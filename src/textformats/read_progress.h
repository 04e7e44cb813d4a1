// What the source text reader tells of how far it has come.
#pragma once

#include <cstdint>

namespace kelvor::textformats {

// Told how far the reading has come.
class ReadProgress {
 public:
  virtual ~ReadProgress() = default;
  // The three lines of the variant numbered `number` have been read; its
  // examples follow.
  virtual void VariantBegins(std::uint16_t number) = 0;
  // Example `number` (from 1) of that variant is being read: told before
  // it is given or an error of it is reported.
  virtual void ExampleBegins(std::uint16_t number) = 0;
  // Examples 1 to `count` of the variant, one after the other, with
  // nothing told between them.
  virtual void ExamplesBegin(std::uint16_t count) {
    for (std::uint32_t i = 1; i <= count; ++i) ExampleBegins(static_cast<std::uint16_t>(i));
  }
};

}  // namespace kelvor::textformats
