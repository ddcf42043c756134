#include "velloran_qt/asking_dialog.hpp"

#include "lib_base/fatal.hpp"

namespace velloran_qt::widgets {

void AskingDialog::reject() {
    if (!on_reject_)
        lib_base::fatal("AskingDialog: rejected without a reject handler");
    on_reject_();
}

}  // namespace velloran_qt::widgets
