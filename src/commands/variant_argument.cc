/*
 * Builds a variant's key from the number parameter, ending the program first when that parameter
 * is missing.
 */
#include "commands/variant_argument.h"

#include "commands/messages.h"
#include "dialogue/dialogue.h"
#include "model/variant.h"
#include "textutil/strings.h"

namespace kelvor::commands {

std::string VariantKeyArgument(const Parameter& number) {
  // ErrorExit does not return, so the dereference below has a value.
  if (!number) dialogue::ErrorExit(messages::kNoNumber);
  return model::VariantKey(textutil::TrimBlanks(*number));
}

}  // namespace kelvor::commands
