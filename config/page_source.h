#pragma once

// The page of the application's own origin as the compiled-in context
// describes it: served from the embedded asset table, with the context's
// policy and the page's grant of framework commands.

#include "config/app_config.h"
#include "config/asset_table.h"
#include "framework/framework.h"

namespace tessoric::config {

inline framework::PageSource page_source_for(AppContext const& context)
{
    return framework::PageSource{
        [assets = context.assets](std::string_view url_path) -> std::optional<framework::PageAsset> {
            auto served = serve_asset(assets, url_path);
            if (!served) {
                return std::nullopt;
            }
            return framework::PageAsset{std::move(served->mime_type), std::move(served->bytes), served->is_html};
        },
        context.content_security_policy,
        [](std::string_view command) { return page_may_call_framework_command(command); },
    };
}

} // namespace tessoric::config
