/*
 * Opens a project the user picked, either by switching to the tab that already holds it or by
 * going through the server. open_project_from_file compares the normalised path with the open
 * tabs, turns away drawings, and only then lets open_on_server send the request, build the replica
 * and add the tab, in that order because each step feeds the next. A failed step comes back as an
 * OpenFailure, which leads either to the recovery question or to a log line and an error dialog.
 * The recovery answer calls open_project_from_file again with the user's choice.
 */
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib_base/log.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_client/client_error.hpp"
#include "velloran_client/project/replica.hpp"
#include "velloran_client/records/project.hpp"
#include "velloran_client/rest/request.hpp"
#include "velloran_client/rest/write.hpp"
#include "velloran_ui_app/controllers/file_actions.hpp"
#include "velloran_ui_app/controllers/handler/import.hpp"
#include "velloran_ui_app/controllers/recent_files.hpp"

namespace velloran_ui_app::controllers::file_actions {
namespace {

namespace fs = std::filesystem;
namespace rest = velloran_client::rest;
namespace records = velloran_client::records;
using velloran_client::ClientError;

// Native paths need not be valid UTF-8, while the JSON body, the logs and the dialogs take text,
// so a path goes through here before it reaches them.
std::string lossy_text(const fs::path& path) {
    return lib_base::unicode::lossy_utf8(path.native());
}

// The failure of an open: the server's refusal, kept whole so that the
// recovery offer can be told apart, or the text of any other step.
struct OpenFailure {
    // Empty when the failure carries only text, as with a missing server or a tab that could not
    // be added; offers_recovery is then false.
    std::optional<ClientError> client_error;
    std::string text;

    // The text is built before the error is moved into the result, because it is read from that
    // same error. A 404 with the message "not a project" reads as exactly that, while a 500, or a
    // 4xx with an empty message, goes through fmt_client_error.
    static OpenFailure of(ClientError error) {
        // A refusal of the user's file (a 4xx answer) reads as the server's
        // message alone: what is wrong with the file and what to do instead.
        const bool users_file = error.kind == ClientError::Kind::Api && error.api.status >= 400 &&
                                error.api.status < 500 && error.api.error &&
                                !error.api.error->message.empty();
        std::string text =
            users_file ? error.api.error->message : velloran_client::fmt_client_error(error);
        return {std::move(error), std::move(text)};
    }
    bool offers_recovery() const {
        return client_error && client_error->kind == ClientError::Kind::Api &&
               client_error->api.kind == velloran_client::ApiErrorKind::RecoveryAvailable;
    }
};

// The first tab whose project lives in `target` (normalised).
services::tabs::OptionalTab tab_of_file(const services::tabs::TabsService& tabs,
                                        const fs::path& target) {
    for (const services::tabs::TabHandle& tab : tabs.tabs->items()) {
        const records::ProjectDto project =
            velloran_client::project::replica_project(*tab->session->core().replica.core);
        // A project without a path cannot match and is passed over. The stored path is normalised
        // because target already is; a raw path could miss the open tab and send the same file to
        // the server again.
        if (project.path && file::same_path(file::normalize_path(*project.path), target))
            return tab;
    }
    return std::nullopt;
}

// POST /projects:open: the summary of the project the server opened (201)
// or already held (200).
std::expected<records::ProjectSummaryDto, OpenFailure> post_open(const rest::ApiClient& client,
                                                                 const fs::path& target,
                                                                 RecoveryChoice recovery) {
    nlohmann::ordered_json body;
    body["path"] = lossy_text(target);
    // None has no word in recovery_text, so the key is left out rather than sent empty.
    if (recovery != RecoveryChoice::None)
        body["recovery"] = recovery_text(recovery);
    auto request = rest::new_write_request(client, "POST", "/projects:open", body);
    if (!request)
        return std::unexpected(OpenFailure::of(std::move(request.error())));
    auto response = rest::send_with_retries(client, *request);
    if (!response)
        return std::unexpected(OpenFailure::of(std::move(response.error())));
    auto summary = rest::read_record_answer<records::ProjectSummaryDto>(*response);
    if (!summary)
        return std::unexpected(OpenFailure::of(std::move(summary.error())));
    return std::move(*summary);
}

// Steps 3 to 8 of an open: the server's open, the replica and the tab.
std::expected<void, OpenFailure> open_on_server(services::tabs::TabsService* tabs,
                                                const fs::path& target, RecoveryChoice recovery) {
    // A null service is reported with the kNoServer text. The caller passes it on unchecked, so
    // this test must stay ahead of the first use.
    if (!tabs)
        return std::unexpected(OpenFailure{std::nullopt, std::string(services::tabs::kNoServer)});
    auto client = tabs->api_client();
    if (!client)
        return std::unexpected(OpenFailure{std::nullopt, std::move(client.error())});
    auto summary = post_open(**client, target, recovery);
    if (!summary)
        return std::unexpected(std::move(summary.error()));
    // The replica is found by the id in the server's answer, so the open request has to succeed
    // first. It takes the client pointer itself, where post_open takes the object behind it.
    auto replica = velloran_client::project::open_project_replica(*client, summary->id, true);
    if (!replica)
        return std::unexpected(OpenFailure::of(std::move(replica.error())));
    auto tab = tabs->open_tab(std::move(*replica), lossy_text(target));
    if (!tab)
        return std::unexpected(OpenFailure{std::nullopt, std::move(tab.error())});
    return {};
}

// The file name as given, or the whole path when it has none.
std::string shown_file_name(const fs::path& path) {
    // "/data/part.vlrn" is shown as "part.vlrn"; "/data/" has an empty file name and is shown
    // whole.
    const fs::path name = path.filename();
    return lossy_text(name.empty() ? path : name);
}

// A drawing chosen where a project is expected: the user's mistake, said
// with what to do instead; none for anything else (a project, a file that
// cannot be read), which the server judges.
std::optional<std::string> drawing_refusal(const fs::path& path) {
    std::error_code error;
    // The error_code overload yields false on a file system error instead of throwing, so a
    // missing path or a directory counts as "no drawing" and goes on to the server.
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    const std::optional<std::string> head = handler::import::read_file_head(path);
    // The kind is judged from the file's first bytes, not its extension, so a renamed drawing can
    // still be recognised.
    if (!head || !handler::import::detect_import_kind(*head))
        return std::nullopt;
    return shown_file_name(path) + " is a drawing, not a project: use File \u25b8 Import";
}

// Runs after the server has refused an open with a recovery offer. The callback holds its own
// copies of the controller pointer and the path, since the answer can come after this call has
// returned.
void ask_recovery(const std::shared_ptr<file::FileController>& controller, const fs::path& path) {
    const std::shared_ptr<services::dialogs::Dialogs> dialogs = controller->tasks->dialogs;
    if (!dialogs)
        return;
    dialogs->ask_choice(kRecoveryTitle,
                        "\"" + shown_file_name(path) +
                            "\" has unsaved changes from a session that ended without saving.",
                        kRecoveryInformative,
                        std::vector<std::string>{"Restore", "Discard", "Cancel"},
                        [controller, path](std::optional<uint32_t> index) {
                            // The index follows the order of the button list above, so the two
                            // must change together. Cancel (2) and an empty answer match neither
                            // test, and the project stays unopened.
                            if (index == 0u)
                                open_project_from_file(controller, path, RecoveryChoice::Restore);
                            else if (index == 1u)
                                open_project_from_file(controller, path, RecoveryChoice::Discard);
                        });
}

}  // namespace

// The pattern follows kProjectExtension, but the label spells the extension out, so a new
// extension means editing both.
services::dialogs::FileFilter project_file_filter() {
    const std::string pattern = "*." + std::string(kProjectExtension);
    return services::dialogs::file_filter_new("Velloran Project (*.vlrn)", {pattern});
}

// Gives the word sent in the "recovery" field of the open request. The switch has no default,
// which lets compilers warn when a new choice is not handled.
std::string_view recovery_text(RecoveryChoice choice) {
    switch (choice) {
        case RecoveryChoice::Restore:
            return "restore";
        case RecoveryChoice::Discard:
            return "discard";
        case RecoveryChoice::None:
            break;
    }
    return {};
}

// A file that is already open only gets its tab activated: no request is sent and the recovery
// choice plays no part. Each failing branch returns early, so the code after the chain runs only
// for an activated or newly opened tab.
void open_project_from_file(const std::shared_ptr<file::FileController>& controller,
                            const fs::path& path, RecoveryChoice recovery) {
    // The normalised path serves for comparing and for the request; the path as given is kept for
    // messages and the recent files.
    const fs::path target = file::normalize_path(path);
    services::tabs::TabsService* tabs = controller->tabs.get();
    const services::tabs::OptionalTab open = tabs ? tab_of_file(*tabs, target) : std::nullopt;
    if (open) {
        tabs->activate_tab(*open);
    } else if (const std::optional<std::string> refusal = drawing_refusal(target)) {
        lib_base::log::warn(kOpenTarget, "not opening {}: {}", lossy_text(path), *refusal);
        if (const auto dialogs = controller->tasks->dialogs)
            dialogs->show_error("Failed to open project: " + *refusal);
        return;
    } else if (auto opened = open_on_server(tabs, target, recovery); !opened) {
        // A recovery offer is a question, not an error, so it is tested before anything is logged
        // or shown.
        if (opened.error().offers_recovery()) {
            ask_recovery(controller, path);
            return;
        }
        lib_base::log::error(kOpenTarget, "Failed to open project {}: {}", lossy_text(path),
                             opened.error().text);
        if (const auto dialogs = controller->tasks->dialogs)
            dialogs->show_error("Failed to open project: " + opened.error().text);
        return;
    }
    // Either the slot or the view in it may be missing; the project then counts as opened all the
    // same.
    if (const std::shared_ptr<view::UiView> view =
            controller->view ? controller->view->get() : nullptr) {
        view->request_repaint();
        view->zoom_to_fit();
    }
    // Placed last so that a refused or failed open does not enter the recent files.
    file::remember_recent_file(*controller, path);
}

// The closure shares ownership of the controller, which keeps it alive until the dialog answers.
// An empty path means nothing was chosen, and nothing happens.
services::dialogs::PathAnswer open_file_closure(std::shared_ptr<file::FileController> controller) {
    return [controller = std::move(controller)](std::optional<fs::path> path) {
        if (path)
            open_project_from_file(controller, *path, RecoveryChoice::None);
    };
}

}  // namespace velloran_ui_app::controllers::file_actions
