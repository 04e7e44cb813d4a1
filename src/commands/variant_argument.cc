#include "commands/variant_argument.h"

#include "app/dialogue.h"
#include "commands/messages.h"
#include "textutil/arguments.h"
#include "textutil/strings.h"

namespace kelvor::commands {

std::string VariantKeyArgument() {
  if (textutil::ArgumentCount() < kVariantArgument) app::ErrorExit(messages::kNoNumber);
  return textutil::JoinText(
      {"Var", textutil::TrimBlanks(textutil::ArgumentText(kVariantArgument))});
}

}  // namespace kelvor::commands
