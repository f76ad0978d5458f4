import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: unknown;
  componentStack: string | null;
}

interface Props {
  children: ReactNode;
  /** A change (the route, say) clears a caught error, so the next screen gets its own chance. */
  resetKey?: unknown;
}

export class RenderErrorBoundary extends Component<Props, State> {
  state: State = { error: null, componentStack: null };

  componentDidUpdate(previous: Props): void {
    if (previous.resetKey !== this.props.resetKey && this.state.error) {
      this.setState({ error: null, componentStack: null });
    }
  }

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error: error ?? new Error('unknown render error') };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Varnholm render error:', error, info.componentStack);
    this.setState({ componentStack: info.componentStack ?? null });
  }

  render() {
    const { error, componentStack } = this.state;
    if (!error) return this.props.children;
    const e = error as { name?: string; message?: string; stack?: string };
    return (
      <div className="render-error" role="alert">
        <h2 className="render-error-title">Varnholm hit a render error</h2>
        <p className="text-ink-300">
          The wallet's vault state is intact — the error is in the UI layer. Reload the window (Ctrl+R) to retry. If it
          persists, copy the message below.
        </p>
        <pre className="render-error-block">
          <span className="text-red">{(e?.name || 'Error') + ': '}</span>
          {e?.message ?? String(error)}
          {'\n\n'}
          {e?.stack || '(no stack)'}
          {componentStack ? '\n\nComponent stack:' + componentStack : ''}
        </pre>
        <div className="row gap">
          <button type="button" className="btn" onClick={() => this.setState({ error: null, componentStack: null })}>
            try render again
          </button>
          <button type="button" className="btn" onClick={() => window.location.reload()}>
            reload window
          </button>
        </div>
      </div>
    );
  }
}
