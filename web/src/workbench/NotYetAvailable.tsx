// What a route shows while its screen is not built yet.

import { Construction } from "lucide-react";
import { Button } from "../ui/Button";
import { EmptyState } from "../ui/States";
import { useWorkbench } from "./context";
import { ROUTE_TITLES, type ScreenProps } from "./routes";

export default function NotYetAvailable({ route }: ScreenProps) {
  const { project, navigation } = useWorkbench();
  const title = route === "chat" && project ? project.conversationName || project.name : ROUTE_TITLES[route];
  return (
    <div className="flex h-full min-h-0 flex-1 items-center justify-center p-8" data-route-placeholder={route}>
      <EmptyState
        icon={<Construction />}
        title={`「${title}」暂未开放`}
        description={
          route === "chat"
            ? "对话工作区正在建设中。项目已打开，可先使用左侧导航切换项目与对话。"
            : "这一页正在建设中，后续版本会提供。"
        }
        actions={
          route !== "chat" && project ? (
            <Button onClick={navigation.returnToChat}>返回对话</Button>
          ) : route === "settings" ? (
            <Button onClick={navigation.closeSettings}>返回</Button>
          ) : undefined
        }
      />
    </div>
  );
}
