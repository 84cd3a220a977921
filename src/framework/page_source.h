#pragma once

// The page of the application's own origin as the compiled-in context
// describes it: served from the embedded asset table, with the context's
// policy and the page's grant of framework commands.

#include "config/app_config.h"
#include "config/asset_table.h"
#include "framework/framework.h"

namespace tessoric::framework {

inline PageSource page_source_for(config::AppContext const& context)
{
    return PageSource{
        [assets = context.assets](std::string_view url_path) -> std::optional<PageAsset> {
            auto served = config::serve_asset(assets, url_path);
            if (!served) {
                return std::nullopt;
            }
            return PageAsset{std::move(served->mime_type), std::move(served->bytes), served->is_html};
        },
        context.content_security_policy,
        [](std::string_view command) { return config::page_may_call_framework_command(command); },
    };
}

} // namespace tessoric::framework
