// tamsel_set_diagnostics_handler: a C host's handler behind the facade's diagnostic channel
// (<TamselFacade/Diagnostics.h>, which keeps its rules).
#include <TamselFacade/Diagnostics.h>
#include <TamselFacade/tamsel.h>

#include <string>
#include <string_view>

extern "C" void tamsel_set_diagnostics_handler(tamsel_diagnostics_function function,
                                               void* context) {
    if (function == nullptr) {
        TamselFacade::Diagnostics::SetAssertionHandler({});
        return;
    }
    try {
        TamselFacade::Diagnostics::SetAssertionHandler(
            [function, context](std::string_view message) {
                // The report's view may hold no NUL after it; a C host is promised one.
                const std::string line(message);
                function(context, line.c_str(), line.size());
            });
    } catch (...) {
        // Out of memory: the handler in place stays, which is all a function that cannot
        // fail can do.
    }
}
