// An add-on renderer of the launch tests: the kind "qev.test.probe" as a
// label, counting the widgets it made.
#include <gtk/gtk.h>

#include <atomic>

#include "qev_gtk/object_ref.hpp"
#include "qev_spec/renderer.hpp"

namespace qev_gtk_test {

std::atomic<int> probes_created{0};

qev_spec::Renderer probe_renderer() {
    qev_spec::Renderer renderer;
    renderer.kind = "qev.test.probe";
    renderer.create = [](qev_spec::ToolkitBackend&, qev::AnyRef) {
        ++probes_created;
        return qev_gtk::widget_ref(gtk_label_new("probe"));
    };
    renderer.update = [](qev_spec::ToolkitBackend&, const qev_spec::WidgetRef&, qev::AnyRef) {};
    return renderer;
}

}  // namespace qev_gtk_test
