// The runner's GTK application: one window hosting the app module's view, and the native
// method channels the app module calls.
#pragma once

#include <gtk/gtk.h>

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

inline constexpr const char* kQuatrimaApplicationId = "tr.com.tamsulka.quatrima";
inline constexpr const char* kQuatrimaWindowTitle = "QUATRIMA";

// Sets the program name and creates the (non-unique) application.
MyApplication* my_application_new();
