// KELVOR_ADDRESS_SANITIZER is defined when the tests are built with the
// address sanitizer, whose allocator reports memory exhaustion itself.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(KELVOR_ADDRESS_SANITIZER)
#define KELVOR_ADDRESS_SANITIZER 1
#endif
