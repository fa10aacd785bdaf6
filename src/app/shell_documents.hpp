#pragma once
// App's answers to its documents (app/work/documents.hpp): what an open or
// a save does to the view, the panels, the other services and the fonts.
// Its .cpp also holds App's edit-shell methods, each handing an edit's
// follow-up to the service that owns it.

#include <memory>

#include "app/work/documents.hpp"

namespace tarnis::app {

class App;

// The host App makes its Documents with; `app` outlives it.
std::unique_ptr<DocumentsHost> shell_documents_host(App& app);

}  // namespace tarnis::app
