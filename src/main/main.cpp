#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "framework/gtk/gtk_app.h"
#include "main/run_app.h"

int main(int argc, char** argv)
{
    // A write to a closed pipe fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        return tessoric::run_app(tessoric::framework::gtk::create_app(), std::move(arguments));
    } catch (std::exception const& error) {
        std::cerr << "Tessoric Desktop: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "Tessoric Desktop: unexpected failure\n";
    }
    return 101;
}
