// The settings page. For now it holds the page's own way to end the local
// service in a browser tab; the preference sections join it here.

import { useDesktopFeatures } from "../bridge/desktopBridge";
import { ExitButton } from "../exit/ServiceExitFlow";
import { useWorkbench } from "../workbench/context";
import type { ScreenProps } from "../workbench/routes";
import { Button } from "../ui/Button";
import { ScreenHeader, Section } from "../ui/Panel";

export default function SettingsScreen(_props: ScreenProps) {
  const { navigation } = useWorkbench();
  const features = useDesktopFeatures();
  return (
    <div className="flex min-h-0 flex-1 flex-col bg-surface">
      <ScreenHeader title="设置" actions={<Button onClick={navigation.closeSettings}>返回</Button>} />
      <main className="flex min-h-0 flex-1 flex-col gap-6 overflow-auto px-6 py-5">
        {!features.available && (
          <Section title="本地服务" description="停止本地协作服务；工作区文件修改与会话记录保留。">
            <div>
              <ExitButton />
            </div>
          </Section>
        )}
      </main>
    </div>
  );
}
