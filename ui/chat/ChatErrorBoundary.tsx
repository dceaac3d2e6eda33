import { Component, type ErrorInfo, type ReactNode } from 'react';
import { withTranslation, type WithTranslation } from 'react-i18next';

interface State {
  hasError: boolean;
  errorMessage: string;
}

/** Keeps one broken message from taking the chat area down; offers to draw the list again. */
class ChatErrorBoundaryView extends Component<{ children?: ReactNode } & WithTranslation, State> {
  override state: State = { hasError: false, errorMessage: '' };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, errorMessage: error instanceof Error ? error.message : String(error) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Uncaught error w liście wiadomości:', error, info.componentStack);
  }

  override render() {
    const { t } = this.props;
    if (!this.state.hasError) return this.props.children;
    return (
      <div
        className="chat-error-box"
        style={{
          padding: 20,
          margin: 20,
          color: '#f23f43',
          background: '#1e1f22',
          textAlign: 'center',
        }}
      >
        <h3>{t('error_boundary.title')}</h3>
        <p>{this.state.errorMessage}</p>
        <button onClick={() => this.setState({ hasError: false })}>
          {t('error_boundary.retry')}
        </button>
      </div>
    );
  }
}

const ChatErrorBoundary = withTranslation()(ChatErrorBoundaryView);
export default ChatErrorBoundary;
