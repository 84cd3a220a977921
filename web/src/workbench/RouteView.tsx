// Renders the screen registered for a route, loaded on first use; a route
// without one shows the "not yet available" state. A screen that fails while
// drawing shows an error state instead of taking the workbench down.

import { Component, type ReactNode, Suspense } from "react";
import { ErrorState, LoadingState } from "../ui/States";
import NotYetAvailable from "./NotYetAvailable";
import { type ScreenProps, screenFor } from "./routes";
import "./screens";

class ScreenBoundary extends Component<{ children: ReactNode; route: string }, { error: Error | null }> {
  state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  componentDidUpdate(previous: { route: string }) {
    if (previous.route !== this.props.route && this.state.error) this.setState({ error: null });
  }
  render() {
    if (this.state.error) {
      return (
        <ErrorState
          title="此页面出现问题"
          message={this.state.error.message || "页面未能显示。"}
          onRetry={() => this.setState({ error: null })}
          retryLabel="重新显示"
        />
      );
    }
    return this.props.children;
  }
}

export function RouteView(props: ScreenProps) {
  const Screen = screenFor(props.route);
  return (
    <ScreenBoundary route={props.route}>
      <Suspense fallback={<LoadingState />}>{Screen ? <Screen {...props} /> : <NotYetAvailable {...props} />}</Suspense>
    </ScreenBoundary>
  );
}
