#pragma once
// The shell's answers to its documents (app/work/documents.hpp): what an
// open or a save does to the view, the panels, the other services and the
// fonts. Its .cpp also holds the shell's edit-shell methods, each handing
// an edit's follow-up to the service that owns it.

#include <memory>

#include "app/work/documents.hpp"

namespace tarnis::app {

class Shell;

// The host the shell makes its Documents with; `shell` outlives it.
std::unique_ptr<DocumentsHost> shell_documents_host(Shell& shell);

}  // namespace tarnis::app
